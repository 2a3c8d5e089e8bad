// A const table __at an address inside the program's code: refused, with both owners named.
// row: refused: _table in
// row: options: --org 0xA000
const unsigned char __at(0xA004) table[] = {1, 2, 3};

int main(void) { return table[0]; }
