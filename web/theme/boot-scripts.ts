// Inline scripts that run before the interface's own scripts, so the first
// frame already has the stored theme colours and sidebar width. They are
// plain ES5 text: they run in the document before any bundle is loaded.

export const PAGE_COLOURS = {
  dark: { bg: "#0E0F14", fg: "#E9E9F0" },
  light: { bg: "#F5F6FA", fg: "#121217" },
} as const;

export const pageColoursStyle =
  `html{background-color:var(--page-bg,${PAGE_COLOURS.light.bg});color:var(--page-fg,${PAGE_COLOURS.light.fg})}` +
  `html.dark{background-color:var(--page-bg,${PAGE_COLOURS.dark.bg});color:var(--page-fg,${PAGE_COLOURS.dark.fg})}`;

// Anything but exactly "light" is dark, including a missing key or unreadable storage.
export const themeBootstrap = `(function(){var d=true;try{d=localStorage.getItem("theme")!=="light"}catch(e){}var r=document.documentElement;if(d){r.classList.add("dark")}else{r.classList.remove("dark")}r.style.colorScheme=d?"dark":"light";r.style.setProperty("--page-bg",d?"${PAGE_COLOURS.dark.bg}":"${PAGE_COLOURS.light.bg}");r.style.setProperty("--page-fg",d?"${PAGE_COLOURS.dark.fg}":"${PAGE_COLOURS.light.fg}")})();`;

// Stays registered: the frame raises "sidebar-toggle", other documents raise "storage".
export const sidebarWidthBootstrap = `(function(){function a(){var c=false;try{c=localStorage.getItem("sidebar_collapsed")==="true"}catch(e){}document.documentElement.style.setProperty("--sidebar-width",c?"4.5rem":"15rem")}a();window.addEventListener("storage",a);window.addEventListener("sidebar-toggle",a)})();`;

// The window is an application, not a browser tab: no context menu, no inspector keys.
export const devToolsBlocker = `(function(){document.addEventListener("contextmenu",function(e){e.preventDefault();console.log("[DevTools] Context menu blocked")},true);document.addEventListener("keydown",function(e){var k=(e.key||"").toUpperCase();var m=e.ctrlKey||e.metaKey;if(k==="F12"||(m&&e.shiftKey&&(k==="I"||k==="J"||k==="C"||k==="K"))||(m&&e.altKey&&(k==="I"||k==="J"||k==="C"))||(m&&k==="U")){e.preventDefault();e.stopPropagation();console.log("[DevTools] Developer tools shortcut blocked")}},true)})();`;
