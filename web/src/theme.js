// Puts the dark palette on or off the root element for a theme value.
// "system" follows the colour-scheme preference at this moment; any unknown value is light.
export function isDarkTheme(theme) {
  if (theme === 'dark') return true
  if (theme !== 'system') return false
  return Boolean(globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches)
}

export function applyTheme(theme) {
  document.documentElement.classList.toggle('dark', isDarkTheme(theme))
}
