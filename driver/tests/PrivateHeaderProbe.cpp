// Code outside the driver that reaches for the device extension: the build must refuse it.
#include "driver/Brx2com.h"

int main() { return int(sizeof(DEVICE_EXTENSION)); }
