// KestrinGUI: the operator console's entry point.
int main() { return 0; }
