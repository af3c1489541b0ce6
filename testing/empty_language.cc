// A language library that holds nothing: a program that loads it finds
// every text, template and icon missing. Tests copy it into a program
// directory of their own under a language library's name.
#include "yk/ykresources.h"

YK_RESOURCE_LIBRARY("L");
