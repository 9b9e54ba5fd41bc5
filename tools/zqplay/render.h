// `zqplay render`: a module to a 16-bit stereo WAV file.
#pragma once

#include <cstdio>
#include <span>

namespace zq::tool {

int RunRender(std::span<char* const> args);
void PrintRenderUsage(std::FILE* out);

}  // namespace zq::tool
