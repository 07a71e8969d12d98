// The monospace font's face sheet, served from the program's own font files.
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/500.css";
