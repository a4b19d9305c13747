// Code outside the driver that includes one of its private headers (the build names which):
// the build must refuse it.
#include BRX2COM_PROBED_HEADER

int main() { return 0; }
