// A tiny loadable module for the module-loading tests.
extern "C" int krv_test_answer() { return 42; }
