/* A library an exit module of the tests finds beside itself ($ORIGIN). */
int torq_test_origin_dep(void) { return 42; }
