// The three native dialogs behind the path rows of the first-run setup and the settings
// dialog. Each resolves with the chosen path, or null when the user cancelled.
import { openDialog, saveDialog } from './native.js'

const databaseFilters = [{ name: 'SQLite', extensions: ['db'] }]

export function chooseFolder() {
  return openDialog({ directory: true })
}

// An existing database file; nothing is opened or checked here.
export function chooseDatabase() {
  return openDialog({ directory: false, filters: databaseFilters })
}

// A database file to create, with no default name; update_db_path creates it.
export function chooseNewDatabase() {
  return saveDialog({ filters: databaseFilters })
}

// Runs a dialog and hands a chosen path to `use`. A cancelled dialog, or one that could not
// be shown, changes nothing.
export async function withChosenPath(dialog, use) {
  let path
  try {
    path = await dialog()
  } catch {
    return
  }
  if (typeof path === 'string' && path !== '') await use(path)
}
