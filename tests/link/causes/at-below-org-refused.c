// A const table at an address below the program's start cannot lie in its binary: refused, with
// the object named.
// row: refused: _screen
const unsigned char __at(0x4000) screen[] = {1, 2, 3};

int main(void) { return screen[0]; }
