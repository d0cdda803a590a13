// SQL formatting with the PostgreSQL dialect and the user's keyword case and indent.

import { format } from 'sql-formatter';
import type { FormatOptions } from '../shell/prefs';

// Formats SQL; throws when the formatter cannot parse it.
export function formatSql(sql: string, options: FormatOptions): string {
  return format(sql, { language: 'postgresql', keywordCase: options.keywordCase, tabWidth: options.indentWidth, useTabs: false });
}
