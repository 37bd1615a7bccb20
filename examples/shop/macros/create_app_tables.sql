{#
  The shop application writes payments straight into the warehouse; this hook stands in for it
  so that the project's one source exists before any model reads it.
#}
{% macro create_app_tables() %}
create table if not exists {{ target.schema }}.app_payments as
select * from (
  values
    (1, 100, 'card', 3750, cast('2024-02-01' as date)),
    (2, 101, 'card', 1450, cast('2024-03-12' as date)),
    (3, 102, 'paypal', 2400, cast('2024-02-15' as date)),
    (4, 103, 'card', 8900, cast('2024-03-01' as date)),
    (5, 104, 'gift_card', 2000, cast('2024-03-20' as date)),
    (6, 104, 'card', 2715, cast('2024-03-20' as date)),
    (7, 105, 'bank_transfer', 4800, cast('2024-04-03' as date)),
    (8, 106, 'paypal', 1500, cast('2024-04-05' as date)),
    (9, 108, 'card', 8900, cast('2024-04-21' as date)),
    (10, 109, 'card', 10155, cast('2024-05-04' as date))
) as payments (id, order_id, payment_method, amount_cents, paid_on)
{% endmacro %}
