#version 430 core
// Does not compile: the name is never declared.
void main() { undeclared_name = 1.0; }
