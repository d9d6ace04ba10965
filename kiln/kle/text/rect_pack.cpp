// The rectangle packer's implementation, compiled once.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
