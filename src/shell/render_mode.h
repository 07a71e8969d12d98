// Whether the web view should composite on the GPU.
#pragma once

#include <string>

namespace quillory::shell {

// True when GL can only be software here: no render node in `dri_dir`, or
// `always_software` (LIBGL_ALWAYS_SOFTWARE) set to anything but "" or "0".
// Compositing through a software rasteriser costs the web process about
// 150 MiB and CPU on every frame and gains nothing over drawing directly.
bool software_gl_only(const std::string& dri_dir, const char* always_software);

}  // namespace quillory::shell
