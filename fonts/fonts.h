// The built-in bitmap fonts: five ASCII fonts and two small Chinese (GB2312) fonts.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Glyphs of the printable ASCII codes 0x20..0x7E, back to back; each row is Width rounded up
// to whole bytes, leftmost pixel in the most significant bit.
typedef struct AsciiFont {
  const uint8_t *Table;
  uint16_t Width;   // cell width, also the pen advance
  uint16_t Height;  // cell height
} AsciiFont;

typedef struct CnGlyph {
  uint8_t Code[2];      // GB2312 lead and trail byte, or an ASCII code and 0
  uint8_t Bitmap[166];  // Height rows of whole bytes, same bit order as the ASCII tables
} CnGlyph;

typedef struct CnFont {
  const CnGlyph *Table;
  uint16_t Count;
  uint16_t AsciiAdvance;  // pen advance after a single-byte character
  uint16_t Width;         // cell width of every entry, advance after a two-byte character
  uint16_t Height;
} CnFont;

extern const uint8_t Font8_Table[760];
extern const uint8_t Font12_Table[1140];
extern const uint8_t Font16_Table[3040];
extern const uint8_t Font20_Table[3800];
extern const uint8_t Font24_Table[6840];
extern const CnGlyph Font12CN_Table[9];
extern const CnGlyph Font24CN_Table[27];

extern const AsciiFont Font8;
extern const AsciiFont Font12;
extern const AsciiFont Font16;
extern const AsciiFont Font20;
extern const AsciiFont Font24;
extern const CnFont Font12CN;
extern const CnFont Font24CN;

#ifdef __cplusplus
}
#endif
