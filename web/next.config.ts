import type { NextConfig } from "next";

const config: NextConfig = {
  output: "export",
  trailingSlash: true,
  // A fixed id keeps the build-manifest folder name stable for the embedded table.
  generateBuildId: async () => "quillory-build",
  images: { unoptimized: true },
  poweredByHeader: false,
  reactStrictMode: true,
  devIndicators: false,
};

export default config;
