# The emulated handheld's tests: the unit tests write their fixture images with the
# database file format library.
target_link_libraries(korvel-unit-tests PRIVATE korvel_pdb)
