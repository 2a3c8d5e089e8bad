// Placeholder until this part is built.
int main() { return 1; }
