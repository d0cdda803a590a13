// The common dialogs and messages every view may use: toasts, confirm, a choice among several
// answers, prompt and message box.
// Texts are shown as text, never as markup. Enter activates the focused button only, and a
// confirm dialog opens with the focus on "Cancel", so that Enter never takes a destructive
// answer unasked; Escape cancels.

import type { ReactNode } from 'react';
import { createStore } from './store';

export interface Toast {
  id: number;
  text: string;
}

export interface ConfirmRequest {
  kind: 'confirm';
  title: string;
  body: ReactNode;
  confirmText?: string;
  checkboxLabel?: string;
  // Called with the checkbox state on confirm; may return a promise (the button shows
  // busyText until it settles).
  onConfirm: (checked: boolean) => unknown;
  busyText?: string;
}

// One answer of a choice dialog.
export interface Choice {
  id: string;
  label: string;
  tone?: 'primary' | 'danger';
}

export interface ChoiceRequest {
  kind: 'choice';
  title: string;
  body: ReactNode;
  // shown after "Cancel", in this order
  choices: Choice[];
  // the answer that has the focus (Enter takes it); null: "Cancel" has it, as it must whenever
  // every answer loses something
  defaultId: string | null;
  resolve: (id: string | null) => void;
}

export interface PromptField {
  name: string;
  label: string;
  placeholder?: string;
  value?: string;
}

export interface PromptRequest {
  kind: 'prompt';
  title: string;
  fields: PromptField[];
  okText?: string;
  resolve: (values: Record<string, string> | null) => void;
}

export interface MessageRequest {
  kind: 'message';
  text: string;
}

type AnyRequest = ConfirmRequest | ChoiceRequest | PromptRequest | MessageRequest;

export type DialogRequest = AnyRequest & { id: number };

export const uiStore = createStore<{ toasts: Toast[]; dialogs: DialogRequest[] }>({ toasts: [], dialogs: [] });

let nextId = 1;

// Shows a short message, removed after `ms` (2600 by default).
export function toast(text: string, ms = 2600): void {
  const id = nextId++;
  uiStore.set((s) => ({ toasts: [...s.toasts, { id, text }] }));
  setTimeout(() => uiStore.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), ms);
}

function push(request: AnyRequest): number {
  const id = nextId++;
  uiStore.set((s) => ({ dialogs: [...s.dialogs, { ...request, id } as DialogRequest] }));
  return id;
}

export function closeDialog(id: number): void {
  uiStore.set((s) => ({ dialogs: s.dialogs.filter((d) => d.id !== id) }));
}

export function confirmDialog(request: Omit<ConfirmRequest, 'kind'>): void {
  push({ kind: 'confirm', ...request });
}

// Asks a question with several answers besides "Cancel". Resolves with the id of the answer
// taken, or null when cancelled ("Cancel", Escape, a click on the backdrop).
export function choiceDialog(request: Omit<ChoiceRequest, 'kind' | 'resolve'>): Promise<string | null> {
  return new Promise((resolve) => push({ kind: 'choice', ...request, resolve }));
}

// Resolves with the entered texts by field name, or null when cancelled.
export function promptDialog(request: Omit<PromptRequest, 'kind' | 'resolve'>): Promise<Record<string, string> | null> {
  return new Promise((resolve) => push({ kind: 'prompt', ...request, resolve }));
}

// A blocking notice with one "OK" button.
export function messageBox(text: string): void {
  push({ kind: 'message', text });
}

export function anyDialogOpen(): boolean {
  return uiStore.get().dialogs.length > 0 || document.querySelector('[data-modal="true"]') !== null;
}
