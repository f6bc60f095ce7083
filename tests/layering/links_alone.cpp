// Linked with one area library taken whole and the libraries it declares; linking is the test.
int main() { return 0; }
