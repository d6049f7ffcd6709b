// The one translation unit that defines ADO's class and interface IDs; every other one
// declares them through adoid.h.
#include <initguid.h>
#include <adoid.h>
