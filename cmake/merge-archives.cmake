# Merges static archives into one:
#   cmake -DAR=<ar> -DRANLIB=<ranlib> -DOUTPUT=<archive> -DINPUTS=<archive;...> -P merge-archives.cmake
# Through ar's own script language, so that members of the same name in different inputs are
# all kept.
set(script "CREATE ${OUTPUT}\n")
foreach(input ${INPUTS})
  string(APPEND script "ADDLIB ${input}\n")
endforeach()
string(APPEND script "SAVE\nEND\n")
file(WRITE ${OUTPUT}.mri "${script}")
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${AR} -M INPUT_FILE ${OUTPUT}.mri RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "merging into ${OUTPUT} failed: ${failed}")
endif()
execute_process(COMMAND ${RANLIB} ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "indexing ${OUTPUT} failed: ${failed}")
endif()
file(REMOVE ${OUTPUT}.mri)
