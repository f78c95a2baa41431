// A module that carries resources and nothing else of note.
extern "C" __attribute__((visibility("default"))) int krv_res_test_module() { return 7; }
