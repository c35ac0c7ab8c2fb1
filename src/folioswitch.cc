#include "main.h"

int main(int argc, char** argv) { return fsw::Main(argc, argv); }
