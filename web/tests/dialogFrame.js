import { expect } from 'vitest'

// A dialog asks to be closed by its x button and by a press on the backdrop itself: not by a
// press on the card, nor by a drag begun on the card or in one of its fields and let go over
// the backdrop. Every dialog (settings, tags, reminders, event editor, export) runs this.
export async function expectClosesOnItsButtonAndBackdrop(wrapper, dialogTestId, closeTestId) {
  const backdrop = wrapper.get(`[data-testid="${dialogTestId}"]`)
  const card = wrapper.get(`[data-testid="${dialogTestId}"] > div`)
  const field = card.find('textarea, input, button')
  await card.trigger('mousedown')
  await card.trigger('click')
  await card.trigger('mousedown')
  await backdrop.trigger('click')
  expect(field.exists()).toBe(true)
  await field.trigger('mousedown')
  await backdrop.trigger('mouseup')
  await backdrop.trigger('click')
  // A click with no press before it (the press began elsewhere) is no press on the backdrop.
  await backdrop.trigger('click')
  expect(wrapper.emitted('close')).toBeUndefined()

  await wrapper.get(`[data-testid="${closeTestId}"]`).trigger('click')
  await backdrop.trigger('mousedown')
  await backdrop.trigger('click')
  expect(wrapper.emitted('close')).toHaveLength(2)
}
