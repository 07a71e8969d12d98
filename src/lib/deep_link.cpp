#include "lib/deep_link.h"

#include <iostream>

namespace quillory::lib {

std::string without_query(const std::string& url) { return url.substr(0, url.find('?')); }

void route_deep_link(const AppHandle& app, const std::string& url) {
  std::cout << "🔗 Deep link received: " << without_query(url) << std::endl;
}

}  // namespace quillory::lib
