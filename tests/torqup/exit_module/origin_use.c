/* Makes the exit module need the library beside it: it loads only when that library is found. */
int torq_test_origin_dep(void);

int torq_test_origin_use(void) { return torq_test_origin_dep(); }
