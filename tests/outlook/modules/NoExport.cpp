// A shared object without the export "DllGetClassObject".
extern "C" int CalveroNotTheEntryPoint() {
  return 42;
}
