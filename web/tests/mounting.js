// Vue Test Utils for the benchmarks under bench/, which lie outside web/ and so cannot
// resolve the page's packages themselves.
export { flushPromises, mount } from '@vue/test-utils'
