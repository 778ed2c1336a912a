# The layers of the small tree, top first.
set(KORVEL_LAYERS top middle bottom)
