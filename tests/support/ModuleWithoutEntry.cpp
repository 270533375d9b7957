// A window module whose entry is defined as null (by the linker, -defsym): dlsym finds the
// name, returns null, and dlerror has nothing to say.
extern "C" {
int whorls_module_without_entry = 0;
}
