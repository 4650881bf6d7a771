// The unit of the programs that build the shared precompiled headers; they are never run.
int main() { return 0; }
