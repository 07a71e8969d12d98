// The font face sheets, served from the program's own font files: the window
// never fetches fonts from the network.
// Headings of levels 1 to 3.
import "@fontsource/space-grotesk/400.css";
import "@fontsource/space-grotesk/500.css";
import "@fontsource/space-grotesk/600.css";
import "@fontsource/space-grotesk/700.css";
// Body text and headings of levels 4 to 6: one variable file serves every
// weight the first screen draws, where static faces took a file per weight.
import "@fontsource-variable/ibm-plex-sans/wght.css";
// Code and preformatted text.
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/500.css";
