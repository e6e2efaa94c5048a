import { describe, expect, it } from 'vitest'
import {
  buildCells,
  cellLine,
  columnText,
  datesBetween,
  eventsOfMainTags,
  exportFileText,
  quoteCell,
  tableText,
} from '../src/exportFormats.js'

const names = { 1: '工作', 2: '学习', 3: '编码' }
const nameOf = (id) => names[id] ?? ''

// A note with a double quote and a line feed, one without sub tag or note, one with a tab.
const events = [
  { id: 11, date: '2026-03-01', start_minute: 540, end_minute: 600, main_tag_id: 1, sub_tag_id: 3, content: '写"导出"\n第二行' },
  { id: 12, date: '2026-03-01', start_minute: 1380, end_minute: 1410, main_tag_id: 1, sub_tag_id: null, content: '' },
  { id: 13, date: '2026-03-02', start_minute: 60, end_minute: 120, main_tag_id: 2, sub_tag_id: null, content: '读\t书' },
  { id: 14, date: '2026-03-02', start_minute: 0, end_minute: 30, main_tag_id: 9, sub_tag_id: 77, content: 'x' },
]

const fileGolden = String.raw`[
  {
    "id": 11,
    "date": "2026-03-01",
    "start_minute": 540,
    "end_minute": 600,
    "main_tag_id": 1,
    "sub_tag_id": 3,
    "content": "写\"导出\"\n第二行",
    "main_tag_name": "工作",
    "sub_tag_name": "编码",
    "start_time_str": "12:00",
    "end_time_str": "13:00"
  },
  {
    "id": 12,
    "date": "2026-03-01",
    "start_minute": 1380,
    "end_minute": 1410,
    "main_tag_id": 1,
    "sub_tag_id": null,
    "content": "",
    "main_tag_name": "工作",
    "sub_tag_name": "",
    "start_time_str": "02:00",
    "end_time_str": "02:30"
  },
  {
    "id": 13,
    "date": "2026-03-02",
    "start_minute": 60,
    "end_minute": 120,
    "main_tag_id": 2,
    "sub_tag_id": null,
    "content": "读\t书",
    "main_tag_name": "学习",
    "sub_tag_name": "",
    "start_time_str": "04:00",
    "end_time_str": "05:00"
  }
]`

describe('export file', () => {
  it('is the chosen events, members in order, two-space indent, no final line feed', () => {
    expect(exportFileText(eventsOfMainTags(events, [2, 1]), nameOf)).toBe(fileGolden)
  })

  it('of a range without matching events is []', () => {
    expect(exportFileText([], nameOf)).toBe('[]')
    expect(exportFileText(eventsOfMainTags(events, [5]), nameOf)).toBe('[]')
  })

  it('names an unknown tag with empty text', () => {
    const text = exportFileText([events[3]], nameOf)
    expect(JSON.parse(text)[0]).toMatchObject({ main_tag_id: 9, sub_tag_id: 77, main_tag_name: '', sub_tag_name: '' })
  })
})

describe('table cells', () => {
  it.each([
    [events[0], '12:00-13:00 编码 写"导出" 第二行'],
    [events[1], '02:00-02:30'],
    [events[2], '04:00-05:00 读\t书'],
    [{ ...events[0], sub_tag_id: 99, content: 'a\r\nb' }, '12:00-13:00 a\r b'],
  ])('line of event %#', (event, line) => {
    expect(cellLine(event, nameOf)).toBe(line)
  })

  it('joins the lines of one date and main tag by start order; dates without events stay empty', () => {
    const cells = buildCells(['2026-03-01', '2026-03-02', '2026-03-03'], events, [1, 2], nameOf)
    expect(cells).toEqual({
      '2026-03-01': { 1: '12:00-13:00 编码 写"导出" 第二行\n02:00-02:30' },
      '2026-03-02': { 2: '04:00-05:00 读\t书' },
      '2026-03-03': {},
    })
  })

  it.each([
    ['2026-03-01', '2026-03-01', ['2026-03-01']],
    ['2026-02-27', '2026-03-02', ['2026-02-27', '2026-02-28', '2026-03-01', '2026-03-02']],
    ['2025-12-31', '2026-01-01', ['2025-12-31', '2026-01-01']],
    ['2026-03-28', '2026-03-30', ['2026-03-28', '2026-03-29', '2026-03-30']],
    ['2026-03-02', '2026-03-01', []],
  ])('dates from %s to %s', (start, end, dates) => {
    expect(datesBetween(start, end)).toEqual(dates)
  })
})

describe('clipboard texts', () => {
  const rows = ['2026-03-02', '2026-03-01']
  const cells = buildCells(['2026-03-01', '2026-03-02'], events, [1, 2], nameOf)

  it.each([
    ['plain', 'plain'],
    ['', ''],
    ['a\nb', '"a\nb"'],
    ['a\tb', '"a\tb"'],
    ['say "hi"', '"say ""hi"""'],
    ['a\rb', 'a\rb'],
  ])('cell %j is written as %j', (text, written) => {
    expect(quoteCell(text)).toBe(written)
  })

  it('the whole table: header, one line per row, quoted cells, every line ending with a line feed', () => {
    expect(tableText(rows, [1, 2], cells, nameOf)).toBe(
      '日期\t工作\t学习\n' +
        '2026-03-02\t\t"04:00-05:00 读\t书"\n' +
        '2026-03-01\t"12:00-13:00 编码 写""导出"" 第二行\n02:00-02:30"\t\n',
    )
  })

  it('writes header names unchanged and gives a column added later empty cells', () => {
    const odd = (id) => (id === 5 ? '说"明\t' : nameOf(id))
    expect(tableText(['2026-03-01'], [5], cells, odd)).toBe('日期\t说"明\t\n2026-03-01\t\n')
    expect(tableText([], [], {}, odd)).toBe('日期\n')
  })

  it.each([
    ['date', '2026-03-02\n2026-03-01'],
    [1, '\n"12:00-13:00 编码 写""导出"" 第二行\n02:00-02:30"'],
    [2, '"04:00-05:00 读\t书"\n'],
    [7, '\n'],
  ])('column %s: values in row order, no header, no final line feed', (key, text) => {
    expect(columnText(rows, key, cells)).toBe(text)
  })
})
