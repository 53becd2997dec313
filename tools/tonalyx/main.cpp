#include "tonalyx.h"
int main() { return 0; }
