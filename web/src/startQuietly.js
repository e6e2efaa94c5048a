// Starts a call whose failure nobody reports; whatever it would fill keeps its value.
export function startQuietly(start) {
  try {
    Promise.resolve(start()).catch(() => {})
  } catch {
    // a synchronous throw is as quiet as a rejection
  }
}
