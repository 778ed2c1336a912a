# Bounded runs of the fuzz targets of fuzz/ (the sanitize preset with clang only), each
# seeded with its corpus in fuzz/corpus/ and growing a working corpus in the build
# directory; an input that fails is kept in fuzz-artifacts/<target>/. Together with the
# .pdb loader's run (tests/cmake/handheld.cmake) they take about a minute of one core.
# A longer run: scripts/fuzz.sh TARGET SECONDS.
if(TARGET korvel-fuzz-export)
  set(KORVEL_FUZZ_CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus)
  # NAME SECONDS MAX_LEN FD_MASK SEED_DIR...; FD_MASK 3 also silences the emulated
  # handheld's reports of every malformed image on stderr.
  function(korvel_fuzz_run name seconds max_len fd_mask)
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts/${name}/)
    file(MAKE_DIRECTORY ${work} ${artifacts})
    add_test(NAME fuzz-${name}
      COMMAND korvel-fuzz-${name} -max_total_time=${seconds} -runs=1000000 -seed=1 -max_len=${max_len}
              -close_fd_mask=${fd_mask} -print_final_stats=1 -artifact_prefix=${artifacts} ${work} ${ARGN})
    set_tests_properties(fuzz-${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endfunction()

  korvel_fuzz_run(export 10 16384 1 ${KORVEL_FUZZ_CORPUS}/export)
  korvel_fuzz_run(record-file 8 16384 1 ${KORVEL_FUZZ_CORPUS}/record-file)
  korvel_fuzz_run(cstring 5 4096 1 ${KORVEL_FUZZ_CORPUS}/cstring)
  korvel_fuzz_run(hotsync 10 16384 3 ${KORVEL_FUZZ_CORPUS}/pdb ${CMAKE_SOURCE_DIR}/examples/sample-handheld)

  # The committed seeds are what korvel-fuzz-seeds writes.
  add_test(NAME fuzz-seeds-are-current COMMAND korvel-fuzz-seeds --check ${KORVEL_FUZZ_CORPUS})
  set_tests_properties(fuzz-seeds-are-current PROPERTIES LABELS fuzz)
endif()
