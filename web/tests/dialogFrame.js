import { expect } from 'vitest'

// A dialog asks to be closed by its x button and by a press on the backdrop itself: not by a
// press on the card, nor by a drag begun on the card and let go over the backdrop.
export async function expectClosesOnItsButtonAndBackdrop(wrapper, dialogTestId, closeTestId) {
  const backdrop = wrapper.get(`[data-testid="${dialogTestId}"]`)
  const card = wrapper.get(`[data-testid="${dialogTestId}"] > div`)
  await card.trigger('mousedown')
  await card.trigger('click')
  await card.trigger('mousedown')
  await backdrop.trigger('click')
  expect(wrapper.emitted('close')).toBeUndefined()

  await wrapper.get(`[data-testid="${closeTestId}"]`).trigger('click')
  await backdrop.trigger('mousedown')
  await backdrop.trigger('click')
  expect(wrapper.emitted('close')).toHaveLength(2)
}
