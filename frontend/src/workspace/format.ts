// SQL formatting with the PostgreSQL dialect and the user's keyword case and indent.

import { formatDialect, postgresql } from 'sql-formatter';
import type { FormatOptions } from '../app';

// Formats SQL; throws when the formatter cannot parse it.
export function formatSql(sql: string, options: FormatOptions): string {
  return formatDialect(sql, { dialect: postgresql, keywordCase: options.keywordCase, tabWidth: options.indentWidth, useTabs: false });
}
