// A dialog closes on a press on its backdrop itself. The press has to begin there as well as
// end there, so that a drag begun on the card (a slider, a text selection) and let go over the
// backdrop leaves the dialog open.
export function backdropPress(close) {
  let beganOnBackdrop = false
  return {
    onMousedown(event) {
      beganOnBackdrop = event.target === event.currentTarget
    },
    onClick(event) {
      if (beganOnBackdrop && event.target === event.currentTarget) close()
      beganOnBackdrop = false
    },
  }
}
