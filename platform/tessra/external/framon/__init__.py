"""Framon integration: the compiled ``framon`` module and the OAPI enumerations."""
