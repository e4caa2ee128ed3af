// A DLL that the DLL-search tests plant beside the test executable, as an attacker would plant
// one beside a downloaded program.
extern "C" __declspec(dllexport) int varnowlet_planted_marker() { return 42; }
