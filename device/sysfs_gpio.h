// GPIO pins through the Linux sysfs GPIO interface: export, direction, value. No state, no
// output; every outcome is the result.
#pragma once

// 0 once the file was opened (the kernel's verdict on the pin is not read back), -1 otherwise.
int SYSFS_GPIO_Export(int Pin);
int SYSFS_GPIO_Unexport(int Pin);
// Dir: 0 input, any other value output. 0 on success, -1 on failure.
int SYSFS_GPIO_Direction(int Pin, int Dir);
// The pin's value, -1 on failure.
int SYSFS_GPIO_Read(int Pin);
// value: 0 low, any other value high. 0 on success, -1 on failure.
int SYSFS_GPIO_Write(int Pin, int value);
