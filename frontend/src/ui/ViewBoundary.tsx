// Keeps a render error inside the view that raised it: the view is replaced by its error message
// and a "Reload view" button that mounts it afresh, while the rest of the page keeps working.

import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { thrownMessage } from './thrown';

interface Props {
  // what the view is called in the error panel ("Connections", "Sidebar", ...)
  name: string;
  // an overlay's error panel floats above the page instead of taking the view's place
  floating?: boolean;
  children: ReactNode;
}

interface State {
  error: string | null;
  // bumped by "Reload view" so that the view is mounted anew, not reused
  mount: number;
}

export class ViewBoundary extends Component<Props, State> {
  override state: State = { error: null, mount: 0 };

  static getDerivedStateFromError(thrown: unknown): Partial<State> {
    return { error: thrownMessage(thrown) };
  }

  override componentDidCatch(thrown: unknown, info: ErrorInfo): void {
    console.error(`quorvel: the ${this.props.name} view failed:`, thrown, info.componentStack);
  }

  private reload = () => this.setState((s) => ({ error: null, mount: s.mount + 1 }));

  override render(): ReactNode {
    const { error, mount } = this.state;
    if (error === null) return <Fragment key={mount}>{this.props.children}</Fragment>;
    return (
      <div className={`q-view-error${this.props.floating ? ' q-view-error-floating' : ''}`} role="alert" aria-label={`${this.props.name} failed`} data-view={this.props.name}>
        <p className="q-view-error-title">{this.props.name} stopped working</p>
        <p className="q-error q-view-error-message">{error}</p>
        <button type="button" className="q-button" onClick={this.reload}>
          Reload view
        </button>
      </div>
    );
  }
}
