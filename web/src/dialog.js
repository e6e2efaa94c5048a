// What every dialog shares: when a press on its backdrop closes it, and how a failure is
// written into its error toast.

// A dialog closes on a press on its backdrop itself. The press has to begin there as well as
// end there, so that a drag begun on the card (a slider, a text selection, a column handle)
// and let go over the backdrop leaves the dialog open.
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

// The text of a failure: a refused command rejects with its error text, anything else
// thrown on the way is read for its message.
export function errorText(error) {
  if (typeof error === 'string') return error
  return String(error?.message ?? error)
}
