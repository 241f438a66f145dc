// A library with the print module's file name but not its factory.
extern "C" __attribute__((visibility("default"))) int kestrel_not_a_print_service() { return 0; }
