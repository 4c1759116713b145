import { render } from 'preact';
import './fontes.css';
import './estilo.css';
import { Aplicativo } from './Aplicativo.jsx';

render(<Aplicativo />, document.getElementById('root'));
