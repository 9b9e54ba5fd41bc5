// `zqplay render`: module files to WAV, FLAC, Ogg Vorbis or Opus files.
#pragma once

#include <cstdio>
#include <span>

namespace zq::tool {

int RunRender(std::span<char* const> args);
void PrintRenderUsage(std::FILE* out);

}  // namespace zq::tool
