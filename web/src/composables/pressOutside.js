import { onScopeDispose, toValue } from 'vue'

// Calls onOutside(press) for every press on the window whose target lies outside all the
// given elements (refs or getters; one that is not there counts as outside). The listener
// goes with the scope that set it up.
export function usePressOutside(elements, onOutside) {
  const onPress = (press) => {
    if (!elements.some((element) => toValue(element)?.contains(press.target))) onOutside(press)
  }
  window.addEventListener('mousedown', onPress)
  onScopeDispose(() => window.removeEventListener('mousedown', onPress))
}
