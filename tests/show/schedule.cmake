# The schedule and local time, in fixed time zones.
plasma_add_test(show_schedule_test SOURCES schedule_test.cpp LIBS plasma::show)
