#pragma once

// Makes sure that standard input, output and error (descriptors 0, 1 and 2)
// are open, opening /dev/null on each that is closed. Called first thing in
// main: with one of them closed, the first file the program opens would take
// its number, and the console lines would be written into that file.
void openStandardDescriptors();
